#include "groupware/PalvexAPIConstants.h"

#include <stdexcept>
#include <vector>

#include "foundation/StringUtil.h"

namespace Norvane {
namespace API {
namespace Const {

namespace {

struct ServiceTable {
    std::vector<std::string> namespaces;
    std::vector<std::string> pages;
};

const ServiceTable& serviceTable() {
    static const ServiceTable table = [] {
        static const char* const paths[SERVICE_COUNT] = {
            "/base/2008",     "/schedule/2008", "/address/2008", "/workflow/2008",
            "/mail/2008",     "/message/2008",  "/notification/2008", "/pvwebsrv/2008",
            "/star/2008",     "/todo/2008",     "/memo/2008",    "/util_api/2008"};
        static const char* const pages[SERVICE_COUNT] = {
            "PApiBase", "PApiSchedule",     "PApiAddress",  "PApiWorkflow",
            "PApiMail", "PApiMessage",      "PApiNotification", "PApiPVWebSrv",
            "PApiStar", "PApiToDo",         "PApiMemo",     "PApiUtil"};
        ServiceTable t;
        for (int i = 0; i < SERVICE_COUNT; ++i) {
            t.namespaces.push_back(std::string("http://") + NAMESPACE_HOST + paths[i]);
            t.pages.push_back(pages[i]);
        }
        return t;
    }();
    return table;
}

// The message is converted once and kept, so every bad number throws the same text.
[[noreturn]] void badService() {
    static const std::string message = utf8ToMs932("不正な引数が指定されています");
    throw std::invalid_argument(message);
}

}  // namespace

const std::string& serviceNamespace(int service) {
    if (service < 0 || service >= SERVICE_COUNT) badService();
    return serviceTable().namespaces[static_cast<std::size_t>(service)];
}

const std::string& servicePage(int service) {
    if (service < 0 || service >= SERVICE_COUNT) badService();
    return serviceTable().pages[static_cast<std::size_t>(service)];
}

}  // namespace Const
}  // namespace API
}  // namespace Norvane
