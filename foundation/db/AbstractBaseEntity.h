#pragma once
// The base of the row classes: one class per table, holding the table's columns as plain
// members with get/set accessors (integers 0 and texts empty in a new row).

namespace Norvane {
namespace DB {

class AbstractBaseEntity {
public:
    AbstractBaseEntity() = default;
    AbstractBaseEntity(const AbstractBaseEntity&) = default;
    AbstractBaseEntity& operator=(const AbstractBaseEntity&) = default;
    virtual ~AbstractBaseEntity() = default;
};

}  // namespace DB
}  // namespace Norvane
