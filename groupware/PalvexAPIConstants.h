#pragma once
// Named texts of the groupware client: the groupware's web services (namespace path and page
// of each), the namespaces of the SOAP envelope, fault codes and the answer values.
#include <string>

namespace Norvane {
namespace API {
namespace Const {

// The groupware's web-service numbers (PalvexAPIBaseRequest::getService).
enum Service : int {
    SERVICE_BASE = 0,
    SERVICE_SCHEDULE = 1,
    SERVICE_ADDRESS = 2,
    SERVICE_WORKFLOW = 3,
    SERVICE_MAIL = 4,
    SERVICE_MESSAGE = 5,
    SERVICE_NOTIFICATION = 6,
    SERVICE_PVWEBSRV = 7,
    SERVICE_STAR = 8,
    SERVICE_TODO = 9,
    SERVICE_MEMO = 10,
    SERVICE_UTIL_API = 11,
};
constexpr int SERVICE_COUNT = 12;

// Host of the groupware's web-service namespace URIs ("http://" + host + path).
constexpr const char NAMESPACE_HOST[] = "wsdl.palvex.jp";

// Namespace URI and page name of a service number; both throw std::invalid_argument
// ("不正な引数が指定されています" in Shift-JIS) outside 0 to 11.
const std::string& serviceNamespace(int service);
const std::string& servicePage(int service);

// Envelope namespaces.
constexpr const char NS_SOAP[] = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char NS_XSI[] = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char NS_XSD[] = "http://www.w3.org/2001/XMLSchema";
constexpr const char NS_SECURITY[] = "http://schemas.xmlsoap.org/ws/2002/12/secext";
constexpr const char NS_UTILITY[] = "http://schemas.xmlsoap.org/ws/2002/07/utility";
constexpr const char NS_ADDRESSING[] = "http://schemas.xmlsoap.org/ws/2003/03/addressing";

// Request URL pieces.
constexpr const char DEFAULT_BASE_PATH[] = "/scripts/pvtev";
constexpr const char CGI_NAME[] = "/tev.exe";
constexpr const char PAGE_QUERY[] = "?page=";

// Timestamp format of Created / Expires and the token's lifetime.
constexpr const char TIMESTAMP_FORMAT[] = "%Y-%m-%dT%H:%M:%SZ";
constexpr int TIMESTAMP_LIFETIME_SECONDS = 86400;

// Answer values.
constexpr const char RESULT_OK[] = "ok";
constexpr const char RESULT_NG[] = "ng";
// The fault code by which the groupware refuses an account's login name or password.
constexpr const char FAULT_PASSWORD_REFUSED[] = "19108";

// Users status values that the client reads and writes.
constexpr int STATUS_OFF = 0;
constexpr int STATUS_PASSWORD_REFUSED = 21;

// Group ids that count all users, and the id of the users outside every organization.
constexpr const char GROUP_ALL[] = "all";
constexpr const char GROUP_NONE[] = "0";

// Actions of the base service.
constexpr const char ACTION_USERS_BY_LOGIN_NAME[] = "BaseGetUsersByLoginName";
constexpr const char ACTION_USERS_BY_ID[] = "BaseGetUsersById";
constexpr const char ACTION_USER_VERSIONS[] = "BaseGetUserVersions";
constexpr const char ACTION_ORGANIZATION_VERSIONS[] = "BaseGetOrganizationVersions";
constexpr const char ACTION_ORGANIZATIONS_BY_ID[] = "BaseGetOrganizationsById";

// The product version sent in the User-Agent header.
constexpr const char USER_AGENT_FORMAT[] = "palomine/%s";

// The masked form of a password in the logged request body.
constexpr const char PASSWORD_MASK[] = "********";

}  // namespace Const
}  // namespace API
}  // namespace Norvane
