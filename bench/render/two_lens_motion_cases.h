#pragma once
// The two-lens views that change with every frame, measured in one run against one another and
// against their peers (see two_lens_motion_cases.cpp).
#include <string>

namespace render_bench {

struct BenchArgs {
    int threads = 3;
    std::string only;  // the cases whose name holds it; all when empty
    bool withPeer = true;
};

// Runs the motion cases `args` selects on the two-lens input file `dual`; false when one failed.
bool RunTwoLensMotionCases(const BenchArgs& args, const std::string& dual);

}  // namespace render_bench
