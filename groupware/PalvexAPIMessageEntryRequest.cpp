/*
 * Builds the parameters of the message service's "MessageCreateThreads" call from one shared
 * PalvexMessage. setParameters appends a "create_thread" element and puts the message's own
 * element inside it. Without a message the element is still sent, empty.
 */
#include "groupware/PalvexAPIMessageEntryRequest.h"

#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>

#include "groupware/PalvexAPIConstants.h"

namespace Norvane {
namespace API {

namespace {
constexpr const char kAction[] = "MessageCreateThreads";
}  // namespace

// Takes shared ownership of the message; a null message is accepted here.
PalvexAPIMessageEntryRequest::PalvexAPIMessageEntryRequest(const Entity::VeltUser& user,
                                                           std::shared_ptr<Entity::PalvexMessage> message)
    : PalvexAPIBaseRequest(user), _message(std::move(message)) {}

PalvexAPIMessageEntryRequest::~PalvexAPIMessageEntryRequest() = default;

int PalvexAPIMessageEntryRequest::getService() const { return Const::SERVICE_MESSAGE; }

std::string PalvexAPIMessageEntryRequest::getAction() const { return kAction; }

void PalvexAPIMessageEntryRequest::setParameters(Poco::XML::Document& document,
                                                 Poco::XML::Element& parameters) const {
    Poco::XML::AutoPtr<Poco::XML::Element> create = document.createElement("create_thread");
    parameters.appendChild(create);
    if (_message) create->appendChild(_message->toElement(document));
}

}  // namespace API
}  // namespace Norvane
