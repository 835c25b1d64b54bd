#pragma once
// A store of the components of one kind, filed by their map key. A component replaces a
// filed one of the same key only with a higher sequence. Recurrence instances are linked to
// their master (the component of the same UID) as either arrives.
#include <map>
#include <string>
#include <vector>

#include "ical/CICalendarComponent.h"
#include "ical/CICalendarDateTime.h"

namespace iCal {

class CICalendarComponentDB {
public:
    using Components = std::map<std::string, CICalendarComponent*>;

    CICalendarComponentDB() = default;
    CICalendarComponentDB(const CICalendarComponentDB&) = delete;
    CICalendarComponentDB& operator=(const CICalendarComponentDB&) = delete;
    // Deletes the components still filed (without telling them `removed`).
    virtual ~CICalendarComponentDB();

    // Files the component under its map key. Refused (false, nothing changes, the caller keeps
    // the component) for an empty key or when a component of that key with the same or a
    // higher sequence is filed. On true the store owns the component; a component it replaces
    // is deleted.
    bool addComponent(CICalendarComponent* component);
    // Tells every component, in key order, `removed` and deletes it.
    void removeAllComponents();
    // The filed instances of the UID, in the order their recurrence ids were first recorded.
    void getInstances(const std::string& uid, std::vector<CICalendarComponent*>& list) const;
    CICalendarComponent* findInstance(const std::string& uid,
                                      const CICalendarDateTime& recurrenceId) const;
    // The component filed under the key, or none.
    CICalendarComponent* findComponent(const std::string& key) const;

    const Components& getComponents() const { return _components; }
    std::size_t size() const { return _components.size(); }

private:
    Components _components;
    // UID -> the recurrence ids of the instances of that UID that were filed.
    std::map<std::string, std::vector<CICalendarDateTime>> _recurrenceIds;
};

}  // namespace iCal
