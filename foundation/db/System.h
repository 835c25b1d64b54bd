#pragma once
// A row of the system table (file P/data/system/system): one setting stored by code. A code
// is a section of the settings file, a dot and a key of that section ("MAIL.SMTP_HOST").
#include <string>

#include "foundation/db/AbstractBaseEntity.h"

namespace Norvane {
namespace DB {

class System : public AbstractBaseEntity {
public:
    System() = default;
    System(const System&) = default;
    System& operator=(const System&) = default;
    ~System() override = default;

    int getId() const { return id; }
    void setId(int value) { id = value; }
    // Written as the row object holds it: 0 for rows that the web program creates.
    int getStatus() const { return status; }
    void setStatus(int value) { status = value; }
    const std::string& getCode() const { return code; }
    void setCode(const std::string& value) { code = value; }
    const std::string& getValue() const { return value; }
    void setValue(const std::string& text) { value = text; }
    // Never written by the web program.
    int getVersionNo() const { return version_no; }
    void setVersionNo(int number) { version_no = number; }

    int id = 0;
    int status = 0;
    std::string code;
    std::string value;
    int version_no = 0;
};

}  // namespace DB
}  // namespace Norvane
