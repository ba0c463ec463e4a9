/*
 * Checks that texts and spaces are joined and that nested text, code and both kinds of break are
 * left out.
 */
#include "model/inline_text.h"

#include <gtest/gtest.h>

namespace veltro {
namespace {

TEST(InlinesToText, TopLevelOnly) {
    EXPECT_EQ(inlines_to_text({Emph{{Str{"x"}}}}), "");
    EXPECT_EQ(inlines_to_text({Str{"a"}, Space{}, Str{"b"}}), "a b");
    EXPECT_EQ(inlines_to_text({Str{"a"}, SoftBreak{}, Code{{}, "c"}, LineBreak{}, Str{"b"}}), "ab");
}

}  // namespace
}  // namespace veltro
