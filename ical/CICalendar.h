#pragma once
// A calendar: its properties, one component store per kind (VTIMEZONE in store 4), the
// records of changed components, and the writers of the whole calendar and of a single
// component. Every calendar is registered under a process-wide number by which its
// components find it. The program has one global calendar, built during static
// initialisation, whose VTIMEZONE store answers the time-zone offsets of zoned date-times.
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "ical/CICalendarComponent.h"
#include "ical/CICalendarComponentBase.h"
#include "ical/CICalendarComponentDB.h"
#include "ical/CICalendarComponentRecord.h"

namespace iCal {

class CICalendarVTimezone;

// The domain in the global calendar's PRODID: "-//" + domain + "//Palomine//EN".
extern const char* const cICalendar_ProductIdDomain;

class CICalendar : public CICalendarComponentBase {
public:
    // Number of component stores: kinds 0 to 3 and VTIMEZONE (4).
    static constexpr int kStoreCount = 5;
    using Records = std::map<std::string, std::unique_ptr<CICalendarComponentRecord>>;

    // A calendar with the next registry number; the global calendar is built first, so it
    // always holds number 1.
    CICalendar();
    CICalendar(const CICalendar&) = delete;
    CICalendar& operator=(const CICalendar&) = delete;
    // Clears the stores (0 to 4), leaves the registry and drops the change records.
    ~CICalendar() override;

    // Name and description from X-WR-CALNAME and X-WR-CALDESC.
    bool finalise() override;
    // The whole calendar; the VTIMEZONEs its components need are first copied in from the
    // global calendar when this calendar lacks them.
    void generate(std::ostream& os, bool forCache) override;
    // One component (with its instances, when it recurs) in a calendar of its own with the
    // VTIMEZONEs it needs.
    virtual void generateOne(std::ostream& os, CICalendarComponent& component);

    // Files the component in the store of its kind (kinds 0 to 4) and makes it a component
    // of this calendar. False when the store refuses it or the kind has no store; the caller
    // then keeps the component.
    bool addComponent(CICalendarComponent* component);
    // The same for a component the caller shares with the store (see CICalendarComponentDB).
    bool addComponent(std::shared_ptr<CICalendarComponent> component);
    // The store of a kind 0 to 4; other kinds get store 0.
    CICalendarComponentDB& getComponentDB(int kind);
    const CICalendarComponentDB& getComponentDB(int kind) const;
    // The VTIMEZONE of the zone id in this calendar, or none.
    CICalendarVTimezone* getTimezone(const std::string& zoneId) const;

    // Marks the calendar dirty and records the change of the component, unless a record of
    // its map key exists already.
    void componentChanged(const CICalendarComponent& component);
    const Records& getRecords() const { return _records; }

    int getRegistryNumber() const { return _registryNumber; }
    bool isDirty() const { return _dirty; }
    void setDirty(bool dirty) { _dirty = dirty; }
    const std::string& getName() const { return _name; }
    const std::string& getDescription() const { return _description; }

    // The registered calendar of the number, or none.
    static CICalendar* getICalendar(int registryNumber);
    // The global calendar.
    static CICalendar& getGlobalCalendar();

private:
    struct GlobalTag {};
    explicit CICalendar(GlobalTag);
    void registerSelf();

    int _registryNumber;
    bool _dirty;
    std::string _name;
    std::string _description;
    CICalendarComponentDB _stores[kStoreCount];
    Records _records;
};

}  // namespace iCal
