// The renderer modules' services and device hooks, as GrRegister installs them: for a test
// program whose renderer tests reset the device hooks and that then needs them back.
#pragma once

void IGrModulesInstall();
