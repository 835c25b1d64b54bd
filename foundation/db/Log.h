#pragma once
// A row of the synchronisation history (table log, one file per month for the system and
// one per month for each user under P/data/log/yyyymm/). The synchronisation service writes
// most rows; the web program reads them for the history pages.
#include <string>

#include "foundation/db/AbstractBaseEntity.h"

namespace Norvane {
namespace DB {

class Log : public AbstractBaseEntity {
public:
    Log() = default;
    Log(const Log&) = default;
    Log& operator=(const Log&) = default;
    ~Log() override = default;

    int getId() const { return id; }
    void setId(int v) { id = v; }
    int getStatus() const { return status; }
    void setStatus(int v) { status = v; }
    // The users id the row is about; 0 for rows about no user (stored as NULL).
    int getUserId() const { return user_id; }
    void setUserId(int v) { user_id = v; }
    int getType() const { return type; }
    void setType(int v) { type = v; }
    int getLevel() const { return level; }
    void setLevel(int v) { level = v; }
    const std::string& getCode() const { return code; }
    void setCode(const std::string& v) { code = v; }
    const std::string& getMessage() const { return message; }
    void setMessage(const std::string& v) { message = v; }
    // Local time "YYYY-MM-DD hh:mm:ss".
    const std::string& getRegisterDatetime() const { return register_datetime; }
    void setRegisterDatetime(const std::string& v) { register_datetime = v; }
    const std::string& getUpdateDatetime() const { return update_datetime; }
    void setUpdateDatetime(const std::string& v) { update_datetime = v; }
    // Name of the writing program.
    const std::string& getProcess() const { return process; }
    void setProcess(const std::string& v) { process = v; }
    // Source position of the writer; 0 and empty texts when not given (stored as NULL).
    int getLine() const { return line; }
    void setLine(int v) { line = v; }
    const std::string& getFile() const { return file; }
    void setFile(const std::string& v) { file = v; }
    const std::string& getFunction() const { return function; }
    void setFunction(const std::string& v) { function = v; }
    int getVersionNo() const { return version_no; }
    void setVersionNo(int v) { version_no = v; }

    int id = 0;
    int status = 0;
    int user_id = 0;
    int type = 0;
    int level = 0;
    std::string code;
    std::string message;
    std::string register_datetime;
    std::string update_datetime;
    std::string process;
    int line = 0;
    std::string file;
    std::string function;
    int version_no = 0;
};

}  // namespace DB
}  // namespace Norvane
