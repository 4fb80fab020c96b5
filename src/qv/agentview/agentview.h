// Start and stop of the agent-view modules for the program's assembly: the sequence fallbacks
// go to the model system once at start and the animation sets' table is made; the clock's
// triggers, the character data, the animation sets and the fallbacks are let go at the end.
#pragma once

void AvStartup();
void AvShutdown();
