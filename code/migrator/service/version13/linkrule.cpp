#include "migrator/service/version13/linkrule.hpp"

#include "migrator/service/exceptions/exceptions.hpp"
#include "migrator/service/version13/steps.hpp"

#include "libs/files/paths.hpp"
#include "libs/files/pathencoding.hpp"

#include <boost/filesystem/operations.hpp>

namespace Migration {

namespace fs = boost::filesystem;

namespace {

// A symbolic link, or on Windows a junction or another reparse point.
bool isLink(const fs::path& path) {
    boost::system::error_code error;
    const fs::file_type type = fs::symlink_status(path, error).type();
    return type == fs::symlink_file || type == fs::reparse_file;
}

void refuseLink(const std::string& folder) {
    if (isLink(Files::systemPath(folder)))
        BOOST_THROW_EXCEPTION(Exceptions::FolderIsLink() << Exceptions::Directory_(folder));
}

// A job folder reached through a link: an entry of the study folder, not the session folder,
// that is a link to a folder.
void refuseLinkedJobFolders(const std::string& study) {
    boost::system::error_code error;
    for (fs::directory_iterator entry(Files::systemPath(study), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        boost::system::error_code ignored;
        if (name != ServiceFiles::sessionFolder && isLink(entry->path()) && fs::is_directory(entry->path(), ignored))
            refuseLink(Files::join(study, name));
    }
}

} // namespace

void refuseLinkedFolders(const std::string& dataDirectory) {
    using namespace ServiceFiles;
    for (const ServiceFile& file : {configuration, institutions, messages, historyRecords})
        refuseLink(Files::join(dataDirectory, file.folder));
    const std::string study = Files::join(dataDirectory, studyFolder);
    refuseLink(study);
    refuseLinkedJobFolders(study);
}

} // namespace Migration
