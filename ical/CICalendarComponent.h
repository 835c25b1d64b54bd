#pragma once
// A calendar component (VEVENT, VTIMEZONE, ...): its properties, identity (UID and
// SEQUENCE), the components embedded in it and the notifications that a store and a calendar
// give it.
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ical/CICalendarComponentBase.h"

namespace iCal {

// Component kind numbers. Kinds 0 to 3 are filed in the calendar store of their number,
// VTIMEZONE in store 4; the observances live only inside a VTIMEZONE.
enum EComponentType {
    eVEVENT = 0,
    eVTODO = 1,
    eVJOURNAL = 2,
    eVFREEBUSY = 3,
    eVTIMEZONE = 4,
    eVALARM = 5,
    eSTANDARD = 6,
    eDAYLIGHT = 7
};

// The begin and end delimiters of the component kinds.
extern const char* const cICalComponent_BEGINVEVENT;
extern const char* const cICalComponent_ENDVEVENT;
extern const char* const cICalComponent_BEGINVTODO;
extern const char* const cICalComponent_ENDVTODO;
extern const char* const cICalComponent_BEGINVJOURNAL;
extern const char* const cICalComponent_ENDVJOURNAL;
extern const char* const cICalComponent_BEGINVFREEBUSY;
extern const char* const cICalComponent_ENDVFREEBUSY;
extern const char* const cICalComponent_BEGINVTIMEZONE;
extern const char* const cICalComponent_ENDVTIMEZONE;
extern const char* const cICalComponent_BEGINSTANDARD;
extern const char* const cICalComponent_ENDSTANDARD;
extern const char* const cICalComponent_BEGINDAYLIGHT;
extern const char* const cICalComponent_ENDDAYLIGHT;
extern const char* const cICalComponent_BEGINVALARM;
extern const char* const cICalComponent_ENDVALARM;

class CICalendarComponent : public CICalendarComponentBase {
public:
    explicit CICalendarComponent(int calendarNumber = 0);
    // Copies properties, calendar number, identity, private fields and the changed flag, and
    // clones the embedded components (owned by the copy); the copy has no owner and no UID
    // domain.
    CICalendarComponent(const CICalendarComponent& other);
    CICalendarComponent& operator=(const CICalendarComponent&) = delete;
    ~CICalendarComponent() override;

    // UID, SEQUENCE and the private URL and tag (whose properties are removed).
    bool finalise() override;
    void generate(std::ostream& os, bool forCache) override;

    virtual CICalendarComponent* clone() const = 0;
    virtual int getType() const = 0;
    virtual std::string getBeginDelimiter() const = 0;
    virtual std::string getEndDelimiter() const = 0;
    // The kind's MIME component name; no operation of the library uses it.
    virtual std::string getMimeComponentName() const = 0;
    // Embedding: the base refuses every component. On true the component is owned here.
    virtual bool addEmbedded(CICalendarComponent* component);
    // The key under which a store files the component: its UID.
    virtual std::string getMapKey() const;
    virtual std::string getUID() const;
    // Sets the given UID, or generates a new one when the text is empty; the component ends
    // with exactly one UID property holding it.
    virtual void setUID(const std::string& uid);
    // Replace the DTSTAMP or LAST-MODIFIED property with the current UTC time.
    virtual void initDTSTAMP();
    virtual void updateLastModified();
    // Store and calendar notifications.
    virtual void added();
    virtual void removed();
    // Strips the identity so that the component can be filed as a new one.
    virtual void duplicated();
    // Counts the sequence up, stamps LAST-MODIFIED and records the change in the calendar.
    virtual void changed();
    virtual bool canGenerateInstance() const { return true; }
    // Adds the zone id of every zoned DATE-TIME property.
    virtual void collectTimezones(std::set<std::string>& zoneIds) const;

    // Replaces every SEQUENCE property with one of the value.
    void setSequence(int sequence);
    int getSequence() const { return _sequence; }
    int getLoadedSequence() const { return _loadedSequence; }

    int getCalendar() const { return _calendarNumber; }
    void setCalendar(int calendarNumber) { _calendarNumber = calendarNumber; }
    CICalendarComponent* getOwner() const { return _owner; }
    void setOwner(CICalendarComponent* owner) { _owner = owner; }
    // The embedded components (empty when there are none).
    const std::vector<CICalendarComponent*>& getEmbedded() const;

    const std::string& getPrivateURL() const { return _privateURL; }
    void setPrivateURL(const std::string& url) { _privateURL = url; }
    const std::string& getPrivateTag() const { return _privateTag; }
    void setPrivateTag(const std::string& tag) { _privateTag = tag; }
    bool isChanged() const { return _changed; }
    void setChanged(bool changed) { _changed = changed; }
    const std::string& getUIDDomain() const { return _uidDomain; }
    void setUIDDomain(const std::string& domain) { _uidDomain = domain; }

protected:
    // Appends to the embedded list, which is created on first use, and takes ownership.
    void appendEmbedded(CICalendarComponent* component);

    int _calendarNumber;
    std::string _uid;
    int _sequence;
    int _loadedSequence;
    CICalendarComponent* _owner;
    std::unique_ptr<std::vector<CICalendarComponent*>> _embedded;
    std::string _privateURL;
    std::string _privateTag;
    bool _changed;
    std::string _uidDomain;
};

}  // namespace iCal
