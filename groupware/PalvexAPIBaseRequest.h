#pragma once
// One SOAP 1.2 request to the groupware: the URL (base path, "/tev.exe", "?page=" and the
// service's page), the header lines and the envelope with the account's user name token, a
// timestamp and the WS-Addressing action. Concrete requests name their service and action
// and append their parameter elements.
#include <Poco/Net/HTTPRequest.h>

#include <string>

#include "groupware/VeltUser.h"

namespace Poco {
namespace XML {
class Document;
class Element;
}  // namespace XML
}  // namespace Poco

namespace Norvane {
namespace API {

class PalvexAPIBaseRequest : public Poco::Net::HTTPRequest {
public:
    explicit PalvexAPIBaseRequest(const Entity::VeltUser& user);
    ~PalvexAPIBaseRequest() override;
    PalvexAPIBaseRequest(const PalvexAPIBaseRequest&) = delete;
    PalvexAPIBaseRequest& operator=(const PalvexAPIBaseRequest&) = delete;

    // The service number (0 to 11, Const::Service).
    virtual int getService() const = 0;
    // The action name: the body's element and the "action" header.
    virtual std::string getAction() const = 0;
    // Appends the request's parameter elements under `parameters`.
    virtual void setParameters(Poco::XML::Document& document, Poco::XML::Element& parameters) const = 0;

    // Sets URL, method and header lines and writes the envelope into the body. Throws
    // std::invalid_argument for a service number outside 0 to 11 and whatever the XML library
    // throws.
    void build();

    // Namespace URI and page name of getService(); std::invalid_argument outside 0 to 11.
    std::string getNamespace() const;
    std::string getPageName() const;

    const std::string& getBody() const { return _body; }
    const Entity::VeltUser& getUser() const { return _user; }

    // `xml` with the content of every Password element replaced by "********" (also an empty
    // or self-closed one), for the log.
    static std::string maskPasswords(const std::string& xml);

    // Appends to `parent` a plain element `name` holding one text node.
    static void appendParameter(Poco::XML::Document& document, Poco::XML::Element& parent,
                                const std::string& name, const std::string& text);

    Entity::VeltUser _user;  // the account the request is made as
    std::string _body;       // the envelope as sent, UTF-8
};

}  // namespace API
}  // namespace Norvane
