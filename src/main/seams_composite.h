// What start-up calls of the composite-character layer.
#pragma once

// Only tests install their own. The default, `s_defaults` in `seams_composite.cpp`, calls the real
// services.
struct MainCompositeProcs {
    void (*CompositePreloadData)();
    void (*CompositeTerm)();
};

const MainCompositeProcs& MainComposite();
void MainSetCompositeProcs(const MainCompositeProcs* procs);
const MainCompositeProcs& MainCompositeDefaults();
