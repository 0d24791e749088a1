// How many threads redtool's workers should be: the processors this process
// may run on (taskset, a container's share), not all of the machine's, since
// more threads than those only take turns and spoil each other's caches.
#pragma once

unsigned UsableProcessors();
