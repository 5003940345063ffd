/*
 * Checks the error record that SetException fills, from being thrown and caught, through being
 * read back with LastException, to being printed by LogException. The record is kept per thread,
 * so the tests look at it both on the throwing thread and on two threads at once.
 */
#include "common/base/qiv_exception.h"

#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <sstream>
#include <thread>

#include "common/base/debug_log.h"
#include "platform/base/win_defs.h"
#include "test_temp_folder.h"

namespace {

struct Failing {
    // The usual pattern: fill, throw, catch in the same function, turn into a result.
    static HRESULT Step(int64_t value, CQivException* caught) {
        try {
            throw SetException(QIV_HERE, value);
        } catch (const CQivException& e) {
            *caught = e;
            // The copy into the caller's object is made before this return, as the caught
            // exception may not outlive its handler.
            return E_FAIL;
        }
    }
};

TEST(QivExceptionTest, ThrownRecordCarriesFunctionLineAndValue) {
    CQivException caught;
    EXPECT_EQ(Failing::Step(-7, &caught), E_FAIL);
    EXPECT_EQ(ShortFunctionName(caught.function), "Failing::Step");
    EXPECT_GT(caught.line, 0);
    EXPECT_EQ(caught.value, -7);
    // The record can still be read after the exception was caught and turned into a result.
    EXPECT_EQ(LastException().value, -7);
    EXPECT_EQ(LastException().line, caught.line);
}

TEST(QivExceptionTest, EachThreadKeepsItsOwnRecord) {
    // Both threads fill their record before either looks at it.
    std::latch both_set(2);
    int64_t seen[2] = {};
    // Each worker writes its own element of seen, which is read only after both joins, so no lock
    // is needed.
    auto worker = [&](int index) {
        SetException("Worker", index, 100 + index);
        both_set.arrive_and_wait();
        seen[index] = LastException().value;
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    EXPECT_EQ(seen[0], 100);
    EXPECT_EQ(seen[1], 101);
}

TEST(QivExceptionTest, LogExceptionWritesTheLowWordSignedAndInHex) {
    TestTempFolder temp;
    const std::string console = temp / "console.txt";
    ASSERT_TRUE(OpenLogStream(console.c_str()));
    // E_FAIL is 0x80004005; read as a signed 32-bit number that is 2147500037 - 4294967296 =
    // -2147467259.
    LogException(CQivException{"virtual int CFoo::Bar(int)", 42, static_cast<int64_t>(E_FAIL)});
    LogException(CQivException{"Plain", 7, 0x100000005LL});  // only the low 32 bits show
    LogException(CQivException{nullptr, 1, 0});
    CloseLogStream();
    std::stringstream text;
    text << std::ifstream(console).rdbuf();
    EXPECT_EQ(text.str(),
              "[EXP][CFoo::Bar:42] value:-2147467259(0x80004005)\n"
              "[EXP][Plain:7] value:5(0x00000005)\n"
              "[EXP][(null):1] value:0(0x00000000)\n");
}

}  // namespace
