// What start-up calls of the composite-character layer.
#pragma once

struct MainCompositeProcs {
    void (*CompositePreloadData)();
    void (*CompositeTerm)();
};

const MainCompositeProcs& MainComposite();
void MainSetCompositeProcs(const MainCompositeProcs* procs);
const MainCompositeProcs& MainCompositeDefaults();
