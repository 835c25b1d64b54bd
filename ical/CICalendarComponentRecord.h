#pragma once
// The record of a changed component that a calendar keeps for the synchronisation: what was
// done, and the component's identity at that moment.
#include <string>

namespace iCal {

class CICalendarComponentRecord {
public:
    enum EAction {
        eChanged = 2
    };

    CICalendarComponentRecord(int action, const std::string& uid, int sequence,
                              const std::string& privateURL, const std::string& privateTag)
        : _action(action),
          _uid(uid),
          _sequence(sequence),
          _privateURL(privateURL),
          _privateTag(privateTag)
    {
    }
    virtual ~CICalendarComponentRecord() = default;

    int getAction() const { return _action; }
    const std::string& getUID() const { return _uid; }
    int getSequence() const { return _sequence; }
    const std::string& getText() const { return _text; }
    const std::string& getPrivateURL() const { return _privateURL; }
    const std::string& getPrivateTag() const { return _privateTag; }

private:
    int _action;
    std::string _uid;
    int _sequence;
    std::string _text;
    std::string _privateURL;
    std::string _privateTag;
};

}  // namespace iCal
