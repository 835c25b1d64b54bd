/*
 * Files components of one kind in a key-ordered map of shared pointers and links recurrence
 * instances to their masters. Every add passes accepts, which checks the key and the sequence,
 * before file takes a share. file replaces any entry of the same key, records an instance's
 * recurrence id under its UID, and links whichever side of a master/instance pair arrives second
 * to the side already filed. findInstance and getInstances build instance keys from the UID and
 * the recorded ids and look them up through findComponent.
 */
#include "ical/CICalendarComponentDB.h"

#include "ical/CICalendarComponentRecur.h"

namespace iCal {

CICalendarComponentDB::~CICalendarComponentDB() = default;

bool CICalendarComponentDB::accepts(const CICalendarComponent& component) const
{
    const std::string key = component.getMapKey();
    if (key.empty())
        return false;
    auto found = _components.find(key);
    // Only a strictly higher sequence replaces: with sequence 2 filed, a newcomer of sequence 2 is
    // refused and one of sequence 3 is filed.
    return found == _components.end() ||
           component.getSequence() > found->second->getSequence();
}

bool CICalendarComponentDB::addComponent(CICalendarComponent* component)
{
    // Refused components stay the caller's: the store takes ownership only when it files.
    if (!component || !accepts(*component))
        return false;
    // The shared pointer is made only after accepts has passed, so a refused raw pointer is never
    // adopted and never deleted here.
    return file(std::shared_ptr<CICalendarComponent>(component));
}

bool CICalendarComponentDB::addComponent(std::shared_ptr<CICalendarComponent> component)
{
    if (!component || !accepts(*component))
        return false;
    return file(std::move(component));
}

bool CICalendarComponentDB::file(std::shared_ptr<CICalendarComponent> filed)
{
    CICalendarComponent* component = filed.get();
    // The replaced component, if any, leaves the map; the store's share of it goes with it.
    _components[component->getMapKey()] = std::move(filed);

    // Only recurring kinds take part in the master/instance linking; any other component is just
    // filed.
    if (auto* recur = dynamic_cast<CICalendarComponentRecur*>(component)) {
        const std::string uid = recur->getUID();
        if (recur->isRecurrenceInstance()) {
            // A replacement of a filed instance keeps the one entry of its recurrence id, so
            // that the instance is listed once.
            std::vector<CICalendarDateTime>& ids = _recurrenceIds[uid];
            const std::string ridText = recur->getRecurrenceID().getText();
            bool known = false;
            // Ids are matched by their text, the same text that goes into the instance key.
            for (const CICalendarDateTime& rid : ids)
                known = known || rid.getText() == ridText;
            if (!known)
                ids.push_back(recur->getRecurrenceID());
            // An instance that arrives after its master is linked here; one that arrives first
            // waits for the master's branch below.
            auto master = dynamic_cast<CICalendarComponentRecur*>(
                findComponent(CICalendarComponentRecur::mapKeyMaster(uid)));
            if (master) {
                recur->setMaster(master);
                recur->initFromMaster();
            }
        } else {
            auto ids = _recurrenceIds.find(uid);
            if (ids != _recurrenceIds.end()) {
                // Ids whose instance is no longer filed find nothing and are skipped.
                for (const CICalendarDateTime& rid : ids->second) {
                    auto instance =
                        dynamic_cast<CICalendarComponentRecur*>(findInstance(uid, rid));
                    if (instance) {
                        instance->setMaster(recur);
                        instance->initFromMaster();
                    }
                }
            }
        }
    }

    // added runs only after the component is in the map and linked.
    component->added();
    return true;
}

void CICalendarComponentDB::removeAllComponents()
{
    // Each component hears removed while the store still holds its share of it.
    for (auto& entry : _components)
        entry.second->removed();
    _components.clear();
}

void CICalendarComponentDB::getInstances(const std::string& uid,
                                         std::vector<CICalendarComponent*>& list) const
{
    auto ids = _recurrenceIds.find(uid);
    if (ids == _recurrenceIds.end())
        return;
    // Appends to list without clearing it first.
    for (const CICalendarDateTime& rid : ids->second) {
        if (CICalendarComponent* instance = findInstance(uid, rid))
            list.push_back(instance);
    }
}

CICalendarComponent* CICalendarComponentDB::findInstance(
    const std::string& uid, const CICalendarDateTime& recurrenceId) const
{
    return findComponent(CICalendarComponentRecur::mapKeyInstance(uid, recurrenceId));
}

CICalendarComponent* CICalendarComponentDB::findComponent(const std::string& key) const
{
    auto it = _components.find(key);
    return it == _components.end() ? nullptr : it->second.get();
}

}  // namespace iCal
