#include "ical/CICalendarComponentDB.h"

#include "ical/CICalendarComponentRecur.h"

namespace iCal {

CICalendarComponentDB::~CICalendarComponentDB()
{
    for (auto& entry : _components)
        delete entry.second;
}

bool CICalendarComponentDB::addComponent(CICalendarComponent* component)
{
    if (!component)
        return false;
    const std::string key = component->getMapKey();
    if (key.empty())
        return false;

    auto found = _components.find(key);
    if (found == _components.end()) {
        _components.emplace(key, component);
    } else {
        if (component->getSequence() <= found->second->getSequence())
            return false;
        CICalendarComponent* replaced = found->second;
        found->second = component;
        // The store owned the replaced component; nothing else does, so it goes here.
        delete replaced;
    }

    if (auto* recur = dynamic_cast<CICalendarComponentRecur*>(component)) {
        const std::string uid = recur->getUID();
        if (recur->isRecurrenceInstance()) {
            // A replacement of a filed instance keeps the one entry of its recurrence id, so
            // that the instance is listed once.
            std::vector<CICalendarDateTime>& ids = _recurrenceIds[uid];
            const std::string ridText = recur->getRecurrenceID().getText();
            bool known = false;
            for (const CICalendarDateTime& rid : ids)
                known = known || rid.getText() == ridText;
            if (!known)
                ids.push_back(recur->getRecurrenceID());
            auto master = dynamic_cast<CICalendarComponentRecur*>(
                findComponent(CICalendarComponentRecur::mapKeyMaster(uid)));
            if (master) {
                recur->setMaster(master);
                recur->initFromMaster();
            }
        } else {
            auto ids = _recurrenceIds.find(uid);
            if (ids != _recurrenceIds.end()) {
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

    component->added();
    return true;
}

void CICalendarComponentDB::removeAllComponents()
{
    for (auto& entry : _components) {
        entry.second->removed();
        delete entry.second;
    }
    _components.clear();
}

void CICalendarComponentDB::getInstances(const std::string& uid,
                                         std::vector<CICalendarComponent*>& list) const
{
    auto ids = _recurrenceIds.find(uid);
    if (ids == _recurrenceIds.end())
        return;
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
    return it == _components.end() ? nullptr : it->second;
}

}  // namespace iCal
