// A tree of held folders keeps a bounded number of them open, whatever the number of folders a
// run goes through, while a folder given out stays open; no folder is reached through a link.

#include "libs/files/foldertree.hpp"

#include "support/filecontent.hpp"
#include "support/temporarydirectory.hpp"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace {

namespace fs = boost::filesystem;

std::size_t openDescriptors()
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST(FolderTree, HoldsFewFoldersAndNeverOneBehindALink)
{
    TestSupport::TemporaryDirectory dir;
    const std::string data = dir / "data";
    const std::vector<std::string> names{"a", "b", "c", "d", "e", "f", "g", "h"};
    for (const std::string& name : names)
        TestSupport::writeFile(data + "/" + name + "/file", name);
    TestSupport::writeFile(dir / "outside/file", "outside");

    Files::FolderTree tree(data, 3);
    const std::size_t before = openDescriptors();
    const auto first = tree.holding(data + "/a/file");
    for (const std::string& name : names)
        EXPECT_TRUE(tree.holding(data + "/" + name + "/file")->has("file"));
    EXPECT_LE(openDescriptors(), before + 4);
    EXPECT_EQ(first->stampOf("file")->size, 1u);

    fs::rename(data + "/b", dir / "moved");
    fs::create_directory_symlink(dir / "outside", data + "/b");
    tree.forget(data + "/b");
    EXPECT_FALSE(tree.holding(data + "/b/file"));
    EXPECT_FALSE(tree.folder(dir / "outside"));
}

} // namespace
