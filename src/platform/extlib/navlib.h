// The outside path-finding library's objects as the map's wrapper calls them: an engine made by
// the module's entry, meshes it loads, agent shapes, paths and collision reports. Every object
// the library returns is destroyed through Destroy. In-process only; no implementation exists
// on this platform.
#pragma once

#include <cstdint>

// A position on a mesh; cell -1 means the point is not on it.
struct NavPosition {
    int32_t x, y, cell;
};
static_assert(sizeof(NavPosition) == 12);

// The program's receiver of the library's errors; the library never owns it.
class INavErrorHandler {
  public:
    virtual ~INavErrorHandler() = default;
    // Returns 0; the third argument is not used.
    virtual int Handle(const char* type, const char* description,
                       const char* const* attributes) = 0;
};

class INavObject {
  public:
    virtual void Destroy() = 0;

  protected:
    ~INavObject() = default;
};

class INavShape : public INavObject {
  protected:
    ~INavShape() = default;
};

class INavCollision : public INavObject {
  public:
    // The blocking edge: x0, y0, x1, y1.
    virtual void BlockingEdge(int32_t edge[4]) = 0;

  protected:
    ~INavCollision() = default;
};

class INavPath : public INavObject {
  public:
    virtual uint32_t Size() = 0;
    virtual const NavPosition* Positions() = 0;

  protected:
    ~INavPath() = default;
};

class INavMesh : public INavObject {
  public:
    // Prepare the mesh for collision and path queries with a shape (options null).
    virtual void PrepareCollision(INavShape* shape, const char* const* options) = 0;
    virtual void PreparePaths(INavShape* shape, const char* const* options) = 0;
    virtual NavPosition Locate(int32_t x, int32_t y, int32_t z) = 0;
    virtual float Height(const NavPosition& position) = 0;
    // Null when the straight move from `from` to (x, y) is free.
    virtual INavCollision* FirstCollision(INavShape* shape, void* context, const NavPosition& from,
                                          int32_t x, int32_t y, int32_t* cell) = 0;
    virtual INavPath* ShortestPath(INavShape* shape, void* context, const NavPosition& start,
                                   const NavPosition& goal) = 0;
    virtual INavPath* SmoothPath(INavShape* shape, INavPath* path, uint32_t a, uint32_t b,
                                 uint32_t c, uint32_t d, float e, float f) = 0;

  protected:
    ~INavMesh() = default;
};

class INavEngine {
  public:
    // A convex polygon of `count` vertices, two integers each.
    virtual INavShape* NewShape(uint32_t count, const int32_t* coords) = 0;
    // Null when the data is refused.
    virtual INavMesh* LoadMesh(const char* format, const void* data, uint32_t bytes,
                               const char* const* options) = 0;
    // Destroys every mesh (and what hangs off it) the engine made.
    virtual void DeleteAllMeshes() = 0;

  protected:
    ~INavEngine() = default;
};

// The module's export of ordinal 1.
using NavEntryProc = INavEngine* (*)(INavErrorHandler* handler);
