#include "JobShare.h"

#include <algorithm>

namespace lumivox {

JobShare ShareJobs(int jobs, bool slowEngine) {
    JobShare share;
    share.encoders = std::max(1, slowEngine ? jobs / 4 : jobs - jobs / 2);
    share.speech = std::max(1, jobs - share.encoders);
    return share;
}

} // namespace lumivox
