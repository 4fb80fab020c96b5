// Start and stop of the agent-view modules for the program's assembly: the sequence fallbacks
// go to the model system once at start, the animation sets' table is made and the agent sounds
// start (the projectiles play their impacts through them); the clock's triggers, the character
// data, the animation sets, the sounds and the fallbacks are let go at the end.
#pragma once

void AvStartup();
void AvShutdown();
