/*
 * Builds the sentence shown to the administrator for each migrator failure from the
 * boost::error_info tags attached where it was thrown. what() calls the virtual sentence() and
 * keeps the text in sentence_, falling back to the base class text if building it throws. A
 * missing tag reads as empty text, so a sentence is still made, only with a gap. Every failure
 * about the migration record ends with recordAdvice.
 */
#include "migrator/service/exceptions/exceptions.hpp"

#include <boost/exception/get_error_info.hpp>

#include <type_traits>

namespace Migration::Exceptions {

namespace {

// The text of the tag, empty when it is not attached.
template <class Tag>
std::string textOf(const Exception& e) {
    // get_error_info gives a pointer to the stored value or null. Number tags go through
    // std::to_string, so a Version_ of 3 reads as "3".
    const auto* value = boost::get_error_info<Tag>(e);
    if (!value)
        return std::string();
    if constexpr (std::is_same_v<typename Tag::value_type, std::string>)
        return *value;
    else
        return std::to_string(*value);
}

// What the administrator can do about a record this migrator cannot follow: the advice
// attached, else restoring the backup or deleting the record.
std::string recordAdvice(const Exception& e) {
    // An Advice_ attached as an empty string counts as absent, and the default advice is used.
    const std::string advice = textOf<Advice_>(e);
    // The leading ". " ends the sentence before it, so callers append the result right after their
    // last clause.
    return ". " + (advice.empty() ? "Nothing was changed: restore the data directory from your backup, or delete the "
                                    "record if you are sure that no migration was interrupted here"
                                  : advice);
}

} // namespace

const char* Exception::what() const noexcept {
    try {
        // sentence_ is mutable because what() is const; assigning it again invalidates the pointer
        // an earlier call returned.
        sentence_ = sentence();
        return sentence_.c_str();
    } catch (...) {
        return ::Exceptions::Exception::what();
    }
}

std::string DataVersionTooOld::sentence() const {
    return "Service data version " + textOf<Version_>(*this) + " is too old for this migrator, expected at least " +
           textOf<Expected_>(*this);
}

std::string DirectoryLocked::sentence() const {
    return "Another migration of the data directory '" + textOf<Directory_>(*this) + "' is running";
}

std::string DirectoryUnlockable::sentence() const {
    return "The data directory '" + textOf<Directory_>(*this) +
           "' cannot be locked against another migration, so the migration does not start: " +
           textOf<Reason_>(*this);
}

std::string Interrupted::sentence() const {
    return "The migration was interrupted before any file of the service was replaced; nothing was changed";
}

std::string UnfinishedDatabaseChanges::sentence() const {
    return "The database '" + textOf<Filename_>(*this) + "' has unfinished changes in '" +
           textOf<Companion_>(*this) +
           "'. Start the service and stop it once so that it completes them, then run the migration again.";
}

std::string RecordUnreadable::sentence() const {
    return "The migration record '" + textOf<Filename_>(*this) + "' cannot be used: " + textOf<Reason_>(*this) +
           recordAdvice(*this);
}

std::string RecordPathOutside::sentence() const {
    return "The migration record '" + textOf<Filename_>(*this) + "' names '" + textOf<Path_>(*this) +
           "', which is not inside the data directory" + recordAdvice(*this);
}

std::string RecordEntryRefused::sentence() const {
    return "The migration record '" + textOf<Filename_>(*this) + "' names '" + textOf<Path_>(*this) + "', which " +
           textOf<Reason_>(*this) + recordAdvice(*this);
}

std::string NotEnoughSpace::sentence() const {
    // For example, NeededBytes_ 2048 and FreeBytes_ 1024 give "...needs at least 2048 bytes there,
    // 1024 bytes are free."
    return "Not enough free space in '" + textOf<Directory_>(*this) + "': the migration needs at least " +
           textOf<NeededBytes_>(*this) + " bytes there, " + textOf<FreeBytes_>(*this) + " bytes are free.";
}

} // namespace Migration::Exceptions
