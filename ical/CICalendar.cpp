/*
 * Keeps a process-wide registry from numbers to live calendars, files components in one store per
 * kind, and writes calendars as iCalendar text with CRLF line ends. Each calendar registers itself
 * in its constructor and leaves the registry in its destructor; components hold only that number.
 * Writing pulls missing VTIMEZONEs from the global calendar, whose tagged constructor alone adds
 * PRODID, VERSION and CALSCALE.
 */
#include "ical/CICalendar.h"

#include <ostream>
#include <vector>

#include "ical/CICalendarComponentRecur.h"
#include "ical/CICalendarVTimezone.h"

namespace iCal {

const char* const cICalendar_ProductIdDomain = "ferrowind.co.jp";

namespace {

// These are function-local statics, so the map and the counter exist before the global calendar
// registers itself during static initialisation, whatever the order of other statics.
std::map<int, CICalendar*>& registry()
{
    static std::map<int, CICalendar*> calendars;
    return calendars;
}

int& registryCounter()
{
    // Numbering starts at 1, so the components' default calendar number 0 never finds a calendar.
    static int counter = 1;
    return counter;
}

// Builds the global calendar during static initialisation, before the program's entry point.
[[maybe_unused]] CICalendar& gGlobalCalendarAtStartup = CICalendar::getGlobalCalendar();

}  // namespace

CICalendar::CICalendar(GlobalTag) : _registryNumber(0), _dirty(false)
{
    registerSelf();
    addProperty(CICalendarProperty(
        "PRODID", std::string("-//") + cICalendar_ProductIdDomain + "//Palomine//EN", eValueText));
    addProperty(CICalendarProperty("VERSION", "2.0", eValueText));
    addProperty(CICalendarProperty("CALSCALE", "GREGORIAN", eValueText));
}

CICalendar::CICalendar() : _registryNumber(0), _dirty(false)
{
    getGlobalCalendar();
    registerSelf();
}

void CICalendar::registerSelf()
{
    _registryNumber = registryCounter()++;
    registry()[_registryNumber] = this;
}

CICalendar::~CICalendar()
{
    for (int kind = 0; kind < kStoreCount; ++kind)
        _stores[kind].removeAllComponents();
    registry().erase(_registryNumber);
    _records.clear();
}

CICalendar& CICalendar::getGlobalCalendar()
{
    static CICalendar global{GlobalTag()};
    return global;
}

CICalendar* CICalendar::getICalendar(int registryNumber)
{
    auto& calendars = registry();
    auto it = calendars.find(registryNumber);
    return it == calendars.end() ? nullptr : it->second;
}

bool CICalendar::finalise()
{
    // The name's result is ignored: a calendar with X-WR-CALNAME but no X-WR-CALDESC answers
    // false.
    loadText("X-WR-CALNAME", _name);
    return loadText("X-WR-CALDESC", _description);
}

CICalendarComponentDB& CICalendar::getComponentDB(int kind)
{
    return _stores[kind >= 0 && kind < kStoreCount ? kind : 0];
}

const CICalendarComponentDB& CICalendar::getComponentDB(int kind) const
{
    return _stores[kind >= 0 && kind < kStoreCount ? kind : 0];
}

namespace {

// Files the component in the calendar's store of its kind; a refused component gets its
// calendar number back.
template <typename Pointer>
bool fileInStore(CICalendarComponentDB* stores, int storeCount, int registryNumber,
                 Pointer component)
{
    if (!component)
        return false;
    // VALARM, STANDARD and DAYLIGHT (5 to 7) are refused here, before the calendar number is
    // touched.
    int kind = component->getType();
    if (kind < 0 || kind >= storeCount)
        return false;
    // The reference is taken before the pointer is moved into the store, because a moved-from
    // shared_ptr is empty; it lets a refused component get its old number back.
    CICalendarComponent& filed = *component;
    int previous = filed.getCalendar();
    filed.setCalendar(registryNumber);
    if (stores[kind].addComponent(std::move(component)))
        return true;
    filed.setCalendar(previous);
    return false;
}

}  // namespace

bool CICalendar::addComponent(CICalendarComponent* component)
{
    return fileInStore(_stores, kStoreCount, _registryNumber, component);
}

bool CICalendar::addComponent(std::shared_ptr<CICalendarComponent> component)
{
    return fileInStore(_stores, kStoreCount, _registryNumber, std::move(component));
}

CICalendarVTimezone* CICalendar::getTimezone(const std::string& zoneId) const
{
    return dynamic_cast<CICalendarVTimezone*>(_stores[eVTIMEZONE].findComponent(zoneId));
}

void CICalendar::componentChanged(const CICalendarComponent& component)
{
    _dirty = true;
    const std::string key = component.getMapKey();
    // Only the first change of a key is recorded, so the record keeps that change's sequence: a
    // component loaded at 2 and changed twice keeps a record with 3.
    if (_records.count(key) != 0)
        return;
    _records.emplace(key, std::unique_ptr<CICalendarComponentRecord>(new CICalendarComponentRecord(
                              CICalendarComponentRecord::eChanged, component.getUID(),
                              component.getSequence(), component.getPrivateURL(),
                              component.getPrivateTag())));
}

void CICalendar::generate(std::ostream& os, bool forCache)
{
    // Copy in the time zones that the components need and this calendar lacks.
    std::set<std::string> zoneIds;
    // Only stores 0 to 3 are scanned, so zone ids used inside the VTIMEZONEs themselves are not
    // collected.
    for (int kind = 0; kind < eVTIMEZONE; ++kind) {
        for (const auto& entry : _stores[kind].getComponents())
            entry.second->collectTimezones(zoneIds);
    }
    CICalendar& global = getGlobalCalendar();
    for (const std::string& zoneId : zoneIds) {
        // Zones this calendar already has are kept, and the global calendar never copies into
        // itself. Ids found in neither calendar are left out of the output.
        if (getTimezone(zoneId) || &global == this)
            continue;
        if (CICalendarVTimezone* zone = global.getTimezone(zoneId)) {
            CICalendarComponent* copy = zone->clone();
            // On refusal the caller keeps the clone, so it is deleted here; an accepted copy stays
            // in this calendar after generate returns.
            if (!addComponent(copy))
                delete copy;
        }
    }

    os << "BEGIN:VCALENDAR\r\n";
    writeProperties(os);
    static const int kOrder[kStoreCount] = {eVTIMEZONE, eVEVENT, eVTODO, eVJOURNAL, eVFREEBUSY};
    for (int kind : kOrder) {
        for (const auto& entry : _stores[kind].getComponents())
            entry.second->generate(os, forCache);
    }
    os << "END:VCALENDAR\r\n";
}

void CICalendar::generateOne(std::ostream& os, CICalendarComponent& component)
{
    os << "BEGIN:VCALENDAR\r\n";
    writeProperties(os);

    std::set<std::string> zoneIds;
    component.collectTimezones(zoneIds);
    CICalendar& global = getGlobalCalendar();
    for (const std::string& zoneId : zoneIds) {
        // Unlike generate, this falls back to the global calendar's zone without copying it into
        // this calendar.
        CICalendarVTimezone* zone = getTimezone(zoneId);
        if (!zone)
            zone = global.getTimezone(zoneId);
        if (zone)
            zone->generate(os, false);
    }

    component.generate(os, false);
    if (dynamic_cast<CICalendarComponentRecur*>(&component)) {
        std::vector<CICalendarComponent*> instances;
        getComponentDB(component.getType()).getInstances(component.getUID(), instances);
        for (CICalendarComponent* instance : instances) {
            if (instance != &component)  // an instance passed in is written once
                instance->generate(os, false);
        }
    }
    os << "END:VCALENDAR\r\n";
}

}  // namespace iCal
