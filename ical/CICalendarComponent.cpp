/*
 * Gives every component kind its shared behaviour: loading identity from properties, writing
 * itself and its embedded components between its delimiters, and keeping the UID, SEQUENCE,
 * DTSTAMP and LAST-MODIFIED properties in step with the fields. Embedded components are owned
 * through raw pointers in a lazily created list, which the copy constructor, the destructor and
 * each notification walk recursively. changed() reaches the calendar only through the registry
 * number, so a number that names no live calendar still raises the sequence but leaves no change
 * record.
 */
#include "ical/CICalendarComponent.h"

#include <cstdio>
#include <ctime>
#include <ostream>

#include "ical/CICalendar.h"
#include "ical/Md5.h"

namespace iCal {

const char* const cICalComponent_BEGINVEVENT = "BEGIN:VEVENT";
const char* const cICalComponent_ENDVEVENT = "END:VEVENT";
const char* const cICalComponent_BEGINVTODO = "BEGIN:VTODO";
const char* const cICalComponent_ENDVTODO = "END:VTODO";
const char* const cICalComponent_BEGINVJOURNAL = "BEGIN:VJOURNAL";
const char* const cICalComponent_ENDVJOURNAL = "END:VJOURNAL";
const char* const cICalComponent_BEGINVFREEBUSY = "BEGIN:VFREEBUSY";
const char* const cICalComponent_ENDVFREEBUSY = "END:VFREEBUSY";
const char* const cICalComponent_BEGINVTIMEZONE = "BEGIN:VTIMEZONE";
const char* const cICalComponent_ENDVTIMEZONE = "END:VTIMEZONE";
const char* const cICalComponent_BEGINSTANDARD = "BEGIN:STANDARD";
const char* const cICalComponent_ENDSTANDARD = "END:STANDARD";
const char* const cICalComponent_BEGINDAYLIGHT = "BEGIN:DAYLIGHT";
const char* const cICalComponent_ENDDAYLIGHT = "END:DAYLIGHT";
const char* const cICalComponent_BEGINVALARM = "BEGIN:VALARM";
const char* const cICalComponent_ENDVALARM = "END:VALARM";

namespace {

// Counts the generated UIDs of the process; part of each UID's seed so that two UIDs made
// within one second still differ.
unsigned long& uidCounter()
{
    static unsigned long counter = 1;
    return counter;
}

const char* const kDefaultUIDDomain = "ferrowind";

const std::vector<CICalendarComponent*>& noComponents()
{
    // A shared empty list lets getEmbedded return a reference when no list was ever created.
    static const std::vector<CICalendarComponent*> empty;
    return empty;
}

}  // namespace

CICalendarComponent::CICalendarComponent(int calendarNumber)
    : _calendarNumber(calendarNumber),
      _sequence(0),
      _loadedSequence(0),
      _owner(nullptr),
      _changed(false)
{
}

CICalendarComponent::CICalendarComponent(const CICalendarComponent& other)
    : CICalendarComponentBase(other),
      _calendarNumber(other._calendarNumber),
      _uid(other._uid),
      _sequence(other._sequence),
      _loadedSequence(other._loadedSequence),
      _owner(nullptr),
      _privateURL(other._privateURL),
      _privateTag(other._privateTag),
      _changed(other._changed)
{
    // Each embedded component is cloned, so the original and the copy never delete the same child.
    if (other._embedded) {
        for (const CICalendarComponent* embedded : *other._embedded) {
            CICalendarComponent* copy = embedded->clone();
            copy->setOwner(this);
            appendEmbedded(copy);
        }
    }
}

CICalendarComponent::~CICalendarComponent()
{
    // The unique_ptr frees only the vector; the components in it are owned here and deleted one by
    // one.
    if (_embedded) {
        for (CICalendarComponent* embedded : *_embedded)
            delete embedded;
    }
}

void CICalendarComponent::appendEmbedded(CICalendarComponent* component)
{
    if (!_embedded)
        _embedded.reset(new std::vector<CICalendarComponent*>());
    _embedded->push_back(component);
}

const std::vector<CICalendarComponent*>& CICalendarComponent::getEmbedded() const
{
    return _embedded ? *_embedded : noComponents();
}

bool CICalendarComponent::finalise()
{
    loadText("UID", _uid);
    loadInteger("SEQUENCE", _sequence, eValueInteger);
    // changed() raises only _sequence, so the two part once a change is made: loaded at 2, one
    // change gives 3 against 2.
    _loadedSequence = _sequence;
    // The private properties are taken out so that writeProperties never writes them; generate
    // adds them back only when forCache is true.
    loadTextAndRemove("X-TAVRELLO-PRIVATE-RURL", _privateURL);
    // Only the ETAG load decides the result.
    return loadTextAndRemove("X-TAVRELLO-PRIVATE-ETAG", _privateTag);
}

void CICalendarComponent::generate(std::ostream& os, bool forCache)
{
    os << getBeginDelimiter() << "\r\n";
    writeProperties(os);
    if (forCache) {
        if (!_privateURL.empty())
            CICalendarProperty("X-TAVRELLO-PRIVATE-RURL", _privateURL, eValueText).generate(os);
        if (!_privateTag.empty())
            CICalendarProperty("X-TAVRELLO-PRIVATE-ETAG", _privateTag, eValueText).generate(os);
    }
    if (_embedded) {
        for (CICalendarComponent* embedded : *_embedded)
            embedded->generate(os, forCache);
    }
    os << getEndDelimiter() << "\r\n";
}

bool CICalendarComponent::addEmbedded(CICalendarComponent* /*component*/) { return false; }

std::string CICalendarComponent::getMapKey() const { return _uid; }

std::string CICalendarComponent::getUID() const { return _uid; }

void CICalendarComponent::setUID(const std::string& uid)
{
    if (!uid.empty()) {
        _uid = uid;
    } else {
        const std::string domain = _uidDomain.empty() ? kDefaultUIDDomain : _uidDomain;
        unsigned long n = uidCounter()++;
        char seed[96];
        // Three unsigned longs need at most 62 characters here (20 digits each for 64-bit longs,
        // plus two dots), well within 96.
        std::snprintf(seed, sizeof(seed), "%lu.%lu.%lu",
                      static_cast<unsigned long>(std::clock()),
                      static_cast<unsigned long>(std::time(nullptr)), n);
        std::string text = std::string(seed) + domain;
        std::string hex = clx::md5().hash(text).hex_text();
        // The 32 hex digits of the MD5 are grouped 8-4-4-4-12: digits
        // 0123456789abcdef0123456789abcdef give 01234567-89ab-cdef-0123-456789abcdef, followed by
        // @ and the domain.
        _uid = hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
               hex.substr(16, 4) + "-" + hex.substr(20, 12) + "@" + domain;
    }
    // Removing first leaves exactly one UID property after the add.
    removeProperties("UID");
    addProperty(CICalendarProperty("UID", _uid, eValueText));
}

void CICalendarComponent::initDTSTAMP()
{
    removeProperties("DTSTAMP");
    addProperty(CICalendarProperty("DTSTAMP", CICalendarDateTime::getNowUTC()));
}

void CICalendarComponent::updateLastModified()
{
    removeProperties("LAST-MODIFIED");
    addProperty(CICalendarProperty("LAST-MODIFIED", CICalendarDateTime::getNowUTC()));
}

void CICalendarComponent::added()
{
    if (_embedded) {
        for (CICalendarComponent* embedded : *_embedded)
            embedded->added();
    }
    _changed = true;
}

void CICalendarComponent::removed()
{
    if (_embedded) {
        for (CICalendarComponent* embedded : *_embedded)
            embedded->removed();
    }
    _changed = true;
}

void CICalendarComponent::duplicated()
{
    // LAST-MODIFIED and the other properties stay; the component has no UID property until setUID
    // is called.
    removeProperties("UID");
    removeProperties("SEQUENCE");
    removeProperties("DTSTAMP");
    _uid.clear();
    _sequence = 0;
    _loadedSequence = 0;
    if (_embedded) {
        for (CICalendarComponent* embedded : *_embedded)
            embedded->duplicated();
    }
    _privateTag.clear();
    _privateURL.clear();
    _changed = true;
}

void CICalendarComponent::changed()
{
    // The sequence and LAST-MODIFIED are updated before the calendar is told, so a new change
    // record holds the raised sequence. Every embedded component counts its own sequence up too.
    setSequence(_sequence + 1);
    updateLastModified();
    if (_embedded) {
        for (CICalendarComponent* embedded : *_embedded)
            embedded->changed();
    }
    _changed = true;
    // Calendar number 0, the default, never names a calendar, so a component that was never filed
    // leaves no record.
    if (CICalendar* calendar = CICalendar::getICalendar(_calendarNumber))
        calendar->componentChanged(*this);
}

void CICalendarComponent::setSequence(int sequence)
{
    _sequence = sequence;
    removeProperties("SEQUENCE");
    addProperty(CICalendarProperty("SEQUENCE", sequence));
}

void CICalendarComponent::collectTimezones(std::set<std::string>& zoneIds) const
{
    for (const auto& entry : _properties) {
        auto* value = dynamic_cast<const CICalendarDateTimeValue*>(entry.second.getValue());
        if (!value)
            continue;
        const CICalendarDateTime& dt = value->getValue();
        // Date-only values, UTC values and values without a zone id add nothing; a date-time with
        // zone id X adds X once, since the set drops duplicates.
        if (!dt.isDateOnly() && !dt.isUTC() && !dt.getTimezoneID().empty())
            zoneIds.insert(dt.getTimezoneID());
    }
}

}  // namespace iCal
