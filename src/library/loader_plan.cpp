// The plan of the loader's run (see loader_plan.h).
#include "library/loader_plan.h"

void NoteMember(RunSoFar& run, const MemberPlan& plan) {
  if (plan.step != MemberStep::kWrite) return;
  if (plan.role == MemberRole::kEngine) run.engine = true;
  if (plan.role == MemberRole::kData) run.data = true;
}
