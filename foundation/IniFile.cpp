#include "foundation/IniFile.h"

#include <boost/optional.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <exception>

std::string getIniValue(const std::string& key, const std::string& iniPath,
                        const std::string& section, const std::string& defaultValue) {
    std::string result = defaultValue;
    try {
        // The file is parsed whole on every call: the settings may change between requests
        // and the file is small. Any rule the INI reader refuses (a line without "=", a
        // duplicate key or section, an unclosed "[") makes every lookup answer its default.
        boost::property_tree::ptree tree;
        boost::property_tree::ini_parser::read_ini(iniPath, tree);

        const std::string path = section.empty() ? key : section + "." + key;
        const boost::optional<std::string> value = tree.get_optional<std::string>(path);
        if (value && !value->empty()) {
            result = *value;
        }
    } catch (const std::exception&) {
        // Unreadable or malformed settings: the default stands; nothing is logged.
    }
    return result;
}

std::string getIniValue(const std::string& key, const std::string& iniPath,
                        const std::string& section) {
    return getIniValue(key, iniPath, section, std::string());
}
