// Model, texture and art paths come from data written for a file system that ignores case.
// On a file system that does not, each missing component is looked up without case.
#pragma once

// The path with every component that does not exist as written replaced by an existing entry
// of the same name without regard to ASCII case. False (dest holds the path as given, cut to
// fit) when some component has no such entry or the result does not fit.
bool ModelResolvePath(char16_t* dest, const char16_t* path, unsigned destChars);

// The folder under which effect textures and materials are named (with a trailing slash):
// the environment variable ArtRoot when set, else "art/" beside the program.
const char16_t* ModelGetArtRoot();
void ModelSetArtRoot(const char16_t* root);
// Takes the art root from the environment again.
void ModelResetArtRoot();
