#pragma once
// Creation of a message thread: "MessageCreateThreads" of the message service, with the
// parameters create_thread > thread (addressees, content). Sent as the account given, so the
// thread is written by that groupware user.
#include <memory>

#include "groupware/PalvexAPIBaseRequest.h"
#include "groupware/PalvexMessage.h"

namespace Norvane {
namespace API {

class PalvexAPIMessageEntryRequest : public PalvexAPIBaseRequest {
public:
    PalvexAPIMessageEntryRequest(const Entity::VeltUser& user, std::shared_ptr<Entity::PalvexMessage> message);
    ~PalvexAPIMessageEntryRequest() override;

    int getService() const override;
    std::string getAction() const override;
    // One `create_thread` element holding the message's `thread` element.
    void setParameters(Poco::XML::Document& document, Poco::XML::Element& parameters) const override;

    std::shared_ptr<Entity::PalvexMessage> _message;
};

}  // namespace API
}  // namespace Norvane
