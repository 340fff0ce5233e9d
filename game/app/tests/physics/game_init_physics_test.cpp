// The game data loading's physics step: the game object makes the physics
// manager with a world that steps, keeps a manager that exists, and deletes
// it when it goes.
#include "jx_app/game/game.h"
#include "jx_app/physics/game_physic_manager.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

TEST(InitPhysics, TheGameMakesTheWorldAndDeletesItsManagerAtTheEnd)
{
    std::unique_ptr<game::CGame> game(new game::CGame());
    ASSERT_EQ(nullptr, game::CPhysicManager::GetInstance());
    game->InitPhysics();
    game::CPhysicManager* physics = game::CPhysicManager::GetInstance();
    ASSERT_NE(nullptr, physics);
    ASSERT_NE(nullptr, physics->GetWorld());
    EXPECT_EQ(2u, game::CPhysicManager::GetGroupCategory("Player"));
    // A second call keeps the manager and its world.
    b2World* world = physics->GetWorld();
    game->InitPhysics();
    EXPECT_EQ(physics, game::CPhysicManager::GetInstance());
    EXPECT_EQ(world, physics->GetWorld());
    game.reset();
    EXPECT_EQ(nullptr, game::CPhysicManager::GetInstance());
}

} // namespace
