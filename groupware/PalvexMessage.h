#pragma once
// A message thread of the groupware's message service, as written into a MessageCreateThreads
// request: the thread's own values, its addressees and its body. Always held in a shared
// pointer. Its texts hold UTF-8, the character set of the groupware.
#include <Poco/DOM/AutoPtr.h>

#include <memory>
#include <string>
#include <vector>

#include "groupware/VeltUser.h"

namespace Poco {
namespace XML {
class Document;
class Element;
}  // namespace XML
}  // namespace Poco

namespace Norvane {
namespace Entity {

class PalvexMessage {
public:
    // One addressee of the thread.
    struct Address {
        std::string userId;  // groupware user id
        std::string name;    // display name
        bool deleted = false;
        bool confirmed = false;
    };

    // The thread's body.
    struct Content {
        std::string body;      // plain text
        std::string htmlBody;  // HTML
    };

    // A new thread (id and version "-1"), no subject, every flag false, no addressees and an
    // empty content.
    PalvexMessage();

    // Appends the user (its groupware user id _id and its name _name) as an addressee.
    void addAddressee(const VeltUser& user);
    std::vector<std::shared_ptr<Address>> getAddressees() const { return addressees; }
    // Shared with the message: changes through it change the message.
    std::shared_ptr<Content> getContent() const { return content; }

    // A new `thread` element of `document`, not attached to it: the attributes id, version,
    // subject, confirm, snapshot and is_draft (booleans "true"/"false"), then one `addressee`
    // child per addressee (user_id, name, deleted, confirmed) and a last `content` child
    // (body, html_body). Empty texts are written as empty attributes.
    Poco::XML::AutoPtr<Poco::XML::Element> toElement(Poco::XML::Document& document) const;

    std::string id;
    std::string version;
    std::string subject;
    bool confirm;
    bool snapshot;
    bool isDraft;
    std::vector<std::shared_ptr<Address>> addressees;
    std::shared_ptr<Content> content;
};

}  // namespace Entity
}  // namespace Norvane
