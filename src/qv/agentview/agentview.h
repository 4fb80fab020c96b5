// Start and stop of the agent-view modules for the program's assembly: the sequence fallbacks
// go to the model system once at start; the clock's triggers, the character data and the
// fallbacks are let go at the end.
#pragma once

void AvStartup();
void AvShutdown();
