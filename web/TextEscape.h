#pragma once
// The escapers of everything the program writes into its answers live in the foundation, so
// that the groupware's organizations (Norvane::Entity::VeltGroup::toJson) use them too.
#include "foundation/TextEscape.h"
