#pragma once
// A store of the components of one kind, filed by their map key. A component replaces a
// filed one of the same key only with a higher sequence. Recurrence instances are linked to
// their master (the component of the same UID) as either arrives. The store shares the
// ownership of its components: one that leaves the store (replaced or removed) lives on while
// another owner holds a share of it, and is deleted with the last share.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ical/CICalendarComponent.h"
#include "ical/CICalendarDateTime.h"

namespace iCal {

class CICalendarComponentDB {
public:
    using Components = std::map<std::string, std::shared_ptr<CICalendarComponent>>;

    CICalendarComponentDB() = default;
    CICalendarComponentDB(const CICalendarComponentDB&) = delete;
    CICalendarComponentDB& operator=(const CICalendarComponentDB&) = delete;
    // Drops the store's share of the components still filed (without telling them `removed`).
    virtual ~CICalendarComponentDB();

    // Files the component under its map key. Refused (false, nothing changes, the caller keeps
    // the component) for an empty key or when a component of that key with the same or a
    // higher sequence is filed. On true the store owns the component (alone, when it was
    // passed as a plain pointer). A component it replaces leaves the store, which drops its
    // share without deleting it for other owners: a caller that goes on using a component
    // after a newer one may replace it files it as a shared pointer and keeps that.
    bool addComponent(CICalendarComponent* component);
    bool addComponent(std::shared_ptr<CICalendarComponent> component);
    // Tells every component, in key order, `removed` and drops the store's share of it.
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
    // Whether the component would be filed: its key is not empty and no component of the key
    // with the same or a higher sequence is filed.
    bool accepts(const CICalendarComponent& component) const;
    bool file(std::shared_ptr<CICalendarComponent> component);

    Components _components;
    // UID -> the recurrence ids of the instances of that UID that were filed.
    std::map<std::string, std::vector<CICalendarDateTime>> _recurrenceIds;
};

}  // namespace iCal
