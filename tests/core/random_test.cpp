// The generator's sequence, its end values and its period.
#include "random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Checks a linear congruential generator whose next state is (state * 3877 + 29573) mod 139968.
// Both nextInt and nextFloat advance that one state; the first returns it, the second divides it
// by 139967, so floats run from 0 to 1 with both ends included. This constant is the number of
// states and also the length of the cycle, since every state is visited before one repeats.
constexpr int period = 139968;

TEST(RandomTest, DefaultSeedGivesTheKnownSequence) {
    Random random;
    const int expected[] = {52439, 102040, 89085, 111062, 75379};
    for (int value : expected) {
        EXPECT_EQ(random.nextInt(), value);
    }
}

TEST(RandomTest, FirstFloatIsFirstStateOver139967) {
    Random random;
    EXPECT_EQ(random.nextFloat(), 0.37465259f);
    EXPECT_EQ(Random().nextFloat(), float(52439.0 / 139967.0));
}

TEST(RandomTest, EndStatesGiveExactlyZeroAndOne) {
    // 64543 is the state just before 0: 64543 * 3877 + 29573 = 250262784 = 1788 * 139968. Likewise
    // 123570 comes just before the largest state, 139967.
    Random low(64543);
    EXPECT_EQ(low.nextInt(), 0);
    low.setSeed(64543);
    EXPECT_EQ(low.nextFloat(), 0.0f);

    Random high(123570);
    EXPECT_EQ(high.nextInt(), 139967);
    high.setSeed(123570);
    EXPECT_EQ(high.nextFloat(), 1.0f);
}

TEST(RandomTest, IntAndFloatEachTakeOneStep) {
    Random mixed;
    EXPECT_EQ(mixed.nextFloat(), float(52439.0 / 139967.0));
    EXPECT_EQ(mixed.nextInt(), 102040);
    EXPECT_EQ(mixed.nextFloat(), float(89085.0 / 139967.0));
    EXPECT_EQ(mixed.nextInt(), 111062);
}

TEST(RandomTest, SetSeedRestartsTheSequence) {
    Random random(7);
    random.nextInt();
    // The step taken from 7 must leave no trace. 42 is also the default seed: 42 * 3877 + 29573 =
    // 192407, less 139968 is 52439.
    random.setSeed(42);
    EXPECT_EQ(random.nextInt(), 52439);
}

// Seeds outside the states step into them: the remainder of seed x 3877 +
// 29573, taken upwards, without 32-bit overflow.
TEST(RandomTest, AnySeedStepsIntoTheStates) {
    // 553895 and 553896 lie on either side of the 32-bit limit: the first gives 2147480488, the
    // second 2147484365. For -42 the sum is -133261, and adding 139968 gives 6707.
    const std::pair<int32_t, int> cases[] = {
        {553895, 91432}, {553896, 95309}, {INT32_MAX, 42720}, {-1, 25696}, {-42, 6707}, {INT32_MIN, 12549}};
    for (auto [seed, next] : cases) {
        Random random(seed);
        EXPECT_EQ(random.nextInt(), next) << "seed " << seed;
        random.setSeed(seed);
        const float f = random.nextFloat();
        EXPECT_GE(f, 0.0f) << "seed " << seed;
        EXPECT_LE(f, 1.0f) << "seed " << seed;
    }
}

TEST(RandomTest, FullPeriodFromSeveralSeeds) {
    for (int seed : {0, 42, 64543, 123570, 139967}) {
        Random random(seed);
        std::vector<bool> seen(period, false);
        for (int i = 0; i < period; ++i) {
            const int value = random.nextInt();
            ASSERT_GE(value, 0);
            ASSERT_LT(value, period);
            ASSERT_FALSE(seen[value]) << "seed " << seed << " repeats " << value << " at draw " << i;
            seen[value] = true;
        }
        // After a whole period the generator is back at its seed.
        EXPECT_EQ(random.nextInt(), Random(seed).nextInt()) << "seed " << seed;
    }
}

}  // namespace
