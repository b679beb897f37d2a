// A path made to reach a file inside a held folder is opened as given: the engine resolves no
// link in it by name, so it works on the file in that folder wherever the folder has gone.

#include "libs/db/sqlitedb.hpp"
#include "libs/files/folder.hpp"

#include "firstcolumn.hpp"
#include "support/temporarydirectory.hpp"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

namespace fs = boost::filesystem;

DbTest::Strings rowsOf(const std::string& database)
{
    Sqlite::Connection connection(database, false);
    return DbTest::column(connection, "SELECT x FROM t");
}

TEST(PathAsGiven, TheEngineWorksInTheHeldFolderWhateverTakesItsPath)
{
    TestSupport::TemporaryDirectory dir;
    for (const char* folder : {"data/sub", "outside"})
        Sqlite::Connection(dir / (std::string(folder) + "/a.db"), true).execute("CREATE TABLE t(x)");
    const auto sub = Files::Folder::open(dir / "data/sub");
    ASSERT_TRUE(sub);
    fs::rename(dir / "data/sub", dir / "moved");
    fs::create_directory_symlink(dir / "outside", dir / "data/sub");

    Sqlite::Connection reached;
    reached.openReached(sub->reachPath("a.db"), "shown");
    EXPECT_EQ("shown", reached.filename());
    EXPECT_STREQ(sub->reachPath("a.db").c_str(), sqlite3_db_filename(reached.connectionHandle().con(), "main"));
    reached.execute("INSERT INTO t VALUES(1)");
    EXPECT_EQ(DbTest::Strings{"1"}, rowsOf(dir / "moved/a.db"));
    EXPECT_EQ(DbTest::Strings{}, rowsOf(dir / "outside/a.db"));
}

} // namespace
