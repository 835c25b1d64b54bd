/*
 * Checks that what() answers the class name while the message and code stay in public fields. It
 * also checks that a copy caught through the base is sliced, and that getTypeName gives the
 * demangled dynamic type.
 */
#include <gtest/gtest.h>

#include "foundation/Exception.h"

using Norvane::Exception;
using Norvane::NorvaneException;

TEST(Exception, WhatIsTheClassNameNotTheMessage) {
    for (const char* message : {"", "x", "\x95\x5c\x8e\xa6"}) {
        Exception e(message);
        EXPECT_STREQ(e.what(), "Exception");
        EXPECT_EQ(e._message, message);
        EXPECT_EQ(e._code, 0);
        NorvaneException n(message);
        EXPECT_STREQ(n.what(), "NorvaneException");
        EXPECT_EQ(n._message, message);
    }
}

TEST(Exception, CaughtByValueKeepsMessageAndCode) {
    try {
        throw NorvaneException("boom");
    } catch (const Exception& thrown) {
        Exception e = thrown;  // handlers work on a copy
        EXPECT_EQ(e._message, "boom");
        EXPECT_EQ(e._code, 0);
        EXPECT_STREQ(e.what(), "Exception");  // sliced copy answers the base name
    }
}

TEST(Exception, TypeNameIsDemangled) {
    NorvaneException n("m");
    const Exception& base = n;
    // Called through a base reference, the name still follows the object's real type, so it comes
    // from run-time type information.
    EXPECT_EQ(base.getTypeName(), "Norvane::NorvaneException");
    EXPECT_EQ(Exception("m").getTypeName(), "Norvane::Exception");
}
