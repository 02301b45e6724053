/*
 * Steps one fixed scene of box chains with different numbers of threads and requires the results
 * to match the run without threads byte for byte. Each run() shuts the old world down, builds the
 * scene afresh, takes it through 600 steps and returns state(). The bodies and hinge forces kept
 * in the fixture belong to the latest run, so anything read from them must be read before the next
 * one.
 */
#include "bike/physics.h"
#include "game/race_islands.h"
#include "game/race_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Chains of boxes on limited, driven hinges fall onto the ground plane and
// onto each other: some chains touch the ground alone, pairs of them are
// joined by contacts into one island, one chain is tied to the world.
class IslandStep : public testing::Test {
  protected:
    static constexpr int kChains = 14, kLinks = 4;

    // The stepper is taken off its threads before the pool is resized, and the pool goes back to
    // its default for the tests that follow.
    void TearDown() override {
        race_islands_use(0);
        race_pool_set_threads(race_pool_default_threads());
        physics_shutdown();
    }

    void build() {
        physics_init();
        dWorldID w = physics_world();
        // The fixed seed gives every build the same scene. The top 24 bits of the seed become a
        // number from -0.5 up to but not including 0.5. The compiler may choose the order of
        // several rnd() calls in one argument list, but that order is the same for every run of
        // the program.
        uint32_t seed = 12345;
        auto rnd = [&] {
            seed = seed * 1664525u + 1013904223u;
            return double(seed >> 8) / double(1u << 24) - 0.5;
        };
        bodies.assign(size_t(kChains), {});
        // Sized in full before the hinges exist, because each joint keeps a pointer to its element
        // and growing the vector would leave those pointers dangling.
        feedback.assign(size_t(kChains * kLinks), dJointFeedback{});
        for (int c = 0; c < kChains; ++c) {
            for (int k = 0; k < kLinks; ++k) {
                dBodyID b = dBodyCreate(w);
                dMass m;
                dMassSetBox(&m, 1.0 + 0.1 * k, 1.0, 0.5, 0.5);
                dBodySetMass(b, &m);
                dBodySetPosition(b, 3.0 * c + 1.2 * k, 1.0 + 0.3 * c + rnd(), rnd());
                dBodySetLinearVel(b, rnd() * 4, rnd() * 4, rnd() * 4);
                dBodySetAngularVel(b, rnd() * 3, rnd() * 3, rnd() * 3);
                bodies[size_t(c)].push_back(b);
                // The first box has no hinge before it, so element 0 of each chain's feedback
                // stays zero.
                if (k == 0) continue;
                dJointID h = dJointCreateHinge(w, nullptr);
                // The bodies are attached before the anchor and axis are set, since ODE stores
                // both relative to the attached bodies.
                dJointAttach(h, bodies[size_t(c)][size_t(k - 1)], b);
                dJointSetHingeAnchor(h, 3.0 * c + 1.2 * k - 0.6, 1.0 + 0.3 * c, 0);
                dJointSetHingeAxis(h, 0, 0, 1);
                dJointSetHingeParam(h, dParamLoStop, -0.4);
                dJointSetHingeParam(h, dParamHiStop, 0.4);
                // The motor speed lies between -0.75 and 0.75, so some hinges are driven towards
                // one stop and some towards the other.
                dJointSetHingeParam(h, dParamVel, 1.5 * rnd());
                dJointSetHingeParam(h, dParamFMax, 20);
                dJointSetFeedback(h, &feedback[size_t(c * kLinks + k)]);
            }
        }
        dJointID tie = dJointCreateBall(w, nullptr);
        dJointAttach(tie, bodies[3][0], nullptr);
        dJointSetBallAnchor(tie, 9.0, 2.0, 0);
    }

    void contact(dBodyID a, dBodyID b, const dReal *pos, dReal depth) {
        dContact c{};
        c.surface.mode = dContactBounce | dContactSoftCFM;
        c.surface.mu = 2.0;
        c.surface.bounce = 0.2;
        c.surface.soft_cfm = 1e-4;
        c.geom.pos[0] = pos[0], c.geom.pos[1] = pos[1], c.geom.pos[2] = pos[2];
        // The normal points up into body a, and a null b stands for the ground.
        c.geom.normal[1] = 1;
        c.geom.depth = depth;
        dJointAttach(dJointCreateContact(physics_world(), physics_contact_group(), &c), a, b);
    }

    // One step: ground contacts for every low body, and contacts between
    // the neighbours of each even pair of chains.
    void step() {
        for (auto &chain : bodies)
            for (dBodyID b : chain) {
                const dReal *p = dBodyGetPosition(b);
                // Half the height of a box lying flat is 0.25, so a centre at 0.20 gives a depth
                // of 0.05.
                if (p[1] < 0.25) contact(b, nullptr, p, 0.25 - p[1]);
            }
        // Joins chains 0 and 1, 4 and 5, 8 and 9, 12 and 13 whatever their distance. That makes 4
        // paired islands and 6 single ones, 10 in all, fewer than the 16 threads tried below.
        for (int c = 0; c + 1 < kChains; c += 4) {
            dBodyID a = bodies[size_t(c)].back(), b = bodies[size_t(c + 1)].front();
            contact(a, b, dBodyGetPosition(a), 0.01);
        }
        physics_step();
    }

    // Every body's state and every hinge's forces, as bytes.
    std::vector<unsigned char> state() const {
        std::vector<unsigned char> out;
        auto put = [&](const dReal *v, int n) {
            const auto *p = reinterpret_cast<const unsigned char *>(v);
            out.insert(out.end(), p, p + n * sizeof(dReal));
        };
        for (const auto &chain : bodies)
            for (dBodyID b : chain) {
                put(dBodyGetPosition(b), 3);
                put(dBodyGetQuaternion(b), 4);
                put(dBodyGetLinearVel(b), 3);
                put(dBodyGetAngularVel(b), 3);
            }
        for (const dJointFeedback &f : feedback) {
            // Three numbers are copied from each vector; ODE's fourth is padding and would add
            // bytes that mean nothing.
            put(f.f1, 3);
            put(f.t1, 3);
            put(f.f2, 3);
            put(f.t2, 3);
        }
        return out;
    }

    // A fresh world stepped 600 ticks, the threads changing at each tick in
    // the list.
    std::vector<unsigned char> run(const std::vector<int> &threads_at_100s) {
        physics_shutdown();
        build();
        for (int t = 0; t < 600; ++t) {
            if (t % 100 == 0) {
                // The list is used in turn, one entry per 100 ticks, and wraps round if it is
                // short: {2} stays at 2 throughout, while six entries are used once each.
                const int n = threads_at_100s[size_t(t / 100) % threads_at_100s.size()];
                race_pool_set_threads(n);
                race_islands_use(n);
            }
            step();
        }
        return state();
    }

    std::vector<std::vector<dBodyID>> bodies;
    std::vector<dJointFeedback> feedback;
};

TEST_F(IslandStep, EveryThreadCountStepsTheSameWorld) {
    const std::vector<unsigned char> alone = run({0});
    // The chains fell, hit the ground and pushed on their limits.
    double low = 1e9;
    for (auto &chain : bodies)
        for (dBodyID b : chain)
            low = std::min(low, double(dBodyGetPosition(b)[1]));
    EXPECT_LT(low, 0.3);
    // Element 1 is the first real hinge, between boxes 0 and 1 of chain 0.
    EXPECT_NE(feedback[1].f1[0], 0.0);
    struct Case {
        const char *name;
        std::vector<int> threads;
    };
    const Case cases[] = {
        {"2 threads", {2}},
        {"4 threads", {4}},
        {"16 threads (more than islands)", {16}},
        {"changing between steps", {4, 0, 8, 2, 3, 1}},
    };
    for (const Case &c : cases) {
        const std::vector<unsigned char> s = run(c.threads);
        // The last entry is the one still in force. Counts below 2 mean no threaded stepping and
        // are reported as 0, as after the list that ends in 1.
        EXPECT_EQ(race_islands_threads(), c.threads.back() >= 2 ? c.threads.back() : 0) << c.name;
        ASSERT_EQ(s.size(), alone.size()) << c.name;
        // Comparing bytes allows no rounding differences at all, so even the last bit must not
        // depend on which thread solved an island.
        EXPECT_TRUE(std::memcmp(s.data(), alone.data(), s.size()) == 0) << c.name;
    }
}

} // namespace
