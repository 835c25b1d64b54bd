/*
 * Builds a message thread for sending. addAddressee fills the addressee list from VeltUser values.
 * toElement writes the thread, its addressees and its content as a new element of the caller's
 * document, which the caller must attach.
 */
#include "groupware/PalvexMessage.h"

#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>

namespace Norvane {
namespace Entity {

namespace {

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

// The content starts as an empty object, so getContent returns a usable pointer at once.
PalvexMessage::PalvexMessage()
    : id("-1"),
      version("-1"),
      confirm(false),
      snapshot(false),
      isDraft(false),
      content(std::make_shared<Content>()) {}

void PalvexMessage::addAddressee(const VeltUser& user) {
    // Each call adds a new entry, so adding the same user twice lists that user twice.
    std::shared_ptr<Address> address = std::make_shared<Address>();
    address->userId = user._id;
    address->name = user._name;
    addressees.push_back(address);
}

Poco::XML::AutoPtr<Poco::XML::Element> PalvexMessage::toElement(Poco::XML::Document& document) const {
    Poco::XML::AutoPtr<Poco::XML::Element> thread = document.createElement("thread");
    thread->setAttribute("id", id);
    thread->setAttribute("version", version);
    thread->setAttribute("subject", subject);
    thread->setAttribute("confirm", boolText(confirm));
    thread->setAttribute("snapshot", boolText(snapshot));
    thread->setAttribute("is_draft", boolText(isDraft));

    // Addressees are written in the order they were added.
    for (const std::shared_ptr<Address>& address : addressees) {
        Poco::XML::AutoPtr<Poco::XML::Element> element = document.createElement("addressee");
        element->setAttribute("user_id", address->userId);
        element->setAttribute("name", address->name);
        element->setAttribute("deleted", boolText(address->deleted));
        element->setAttribute("confirmed", boolText(address->confirmed));
        thread->appendChild(element);
    }

    // If the caller sets the content pointer to null, the content child is left out entirely.
    if (content) {
        Poco::XML::AutoPtr<Poco::XML::Element> element = document.createElement("content");
        element->setAttribute("body", content->body);
        element->setAttribute("html_body", content->htmlBody);
        thread->appendChild(element);
    }
    return thread;
}

}  // namespace Entity
}  // namespace Norvane
