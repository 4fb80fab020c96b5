// Critically damped springs: a value that follows its target without overshoot, settling in
// about its smooth time. One, two and three components, each moving on its own.
#pragma once

template <unsigned N> struct SpringDamper {
    float smoothTime = 0;
    float value[N] = {};
    float target[N] = {};
    float velocity[N] = {};

    // A smooth time of 0 or less jumps to the target.
    void Update(float dt) {
        if (!(smoothTime > 0)) {
            for (unsigned i = 0; i < N; ++i) {
                value[i] = target[i];
                velocity[i] = 0;
            }
            return;
        }
        const float omega = 2.0f / smoothTime;
        const float x = omega * dt;
        // The cubic Taylor polynomial of e^x, in this order: every user of the springs must
        // move bit for bit alike.
        const float decay = 1.0f / (1.0f + x * (1.0f + x * (0.5f + x * 0.16666667f)));
        for (unsigned i = 0; i < N; ++i) {
            const float change = value[i] - target[i];
            const float temp = (velocity[i] + omega * change) * dt;
            velocity[i] = (velocity[i] - omega * temp) * decay;
            value[i] = target[i] + (change + temp) * decay;
        }
    }
};

using SpringDamper1 = SpringDamper<1>;
using SpringDamper2 = SpringDamper<2>;
using SpringDamper3 = SpringDamper<3>;
