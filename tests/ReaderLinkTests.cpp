/*
 * Checks that the first creator of a shared block writes schema version 8 and leaves every byte
 * after the first four zero.
 */
#include "helpers/TestEnvironment.h"
#include "reader/ReaderLink.h"

#include <gtest/gtest.h>

using namespace nuvra;

TEST (ReaderLink, FirstCreatorStampsVersionAndLeavesRestZero)
{
    test::UniqueBlockName block;
    ReaderLink link (block.name);
    link.create();
    ASSERT_TRUE (link.isOpen());
    EXPECT_EQ (link.getSchemaVersion(), 8);

    const auto* bytes = reinterpret_cast<const unsigned char*> (link.getView());
    for (size_t i = 4; i < sizeof (ReaderSharedBlock); ++i)
        ASSERT_EQ (bytes[i], 0) << "byte " << i;
}
