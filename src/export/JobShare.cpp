/*
 * Splits the job count between encoders and speech by engine speed; for example, 8 jobs give Fast
 * 8 encoders and 2 speech, Even 4 and 4, and Slow 2 and 6.
 */
#include "JobShare.h"

#include <algorithm>

namespace lumivox {

JobShare ShareJobs(int jobs, EngineSpeed speed) {
    jobs = std::max(1, jobs);
    JobShare share;
    switch (speed) {
    case EngineSpeed::Fast:
        share.encoders = jobs;
        share.speech = (jobs + 3) / 4;
        return share;
    case EngineSpeed::Even:
        share.encoders = std::max(1, jobs - jobs / 2);
        break;
    case EngineSpeed::Slow:
        share.encoders = std::max(1, jobs / 4);
        break;
    }
    share.speech = std::max(1, jobs - share.encoders);
    return share;
}

} // namespace lumivox
