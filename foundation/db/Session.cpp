#include "foundation/db/Session.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace Norvane {
namespace DB {

void Session::generateSessionId() {
    // A fresh generator per id, seeded by the library from the system's entropy.
    boost::uuids::random_generator_mt19937 generator;
    session_id = boost::uuids::to_string(generator());
}

std::string Session::getContent(const std::string& key) const {
    Contents::const_iterator found = contents.find(key);
    return found != contents.end() ? found->second : std::string();
}

}  // namespace DB
}  // namespace Norvane
