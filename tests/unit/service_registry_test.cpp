/*
 * Checks that the registry lists services in the order they were added, that adding a known name
 * again replaces the old service and moves the name to the end, and that reserved names end the
 * process.
 */
#include "bridge/service_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvora::bridge {
namespace {

// The tag tells two services of one name apart; the name alone could not show which of them the
// registry kept.
class TaggedService : public Service {
 public:
  TaggedService(std::string name, int value) : Service(std::move(name)), tag(value) {}
  int tag;
};

std::vector<std::string> names(const ServiceRegistry& registry) {
  std::vector<std::string> out;
  for (const auto& s : registry.services()) out.push_back(s->name());
  return out;
}

TEST(ServiceRegistry, KeepsRegistrationOrderAndMovesAReRegisteredNameToTheEnd) {
  ServiceRegistry registry;
  registry.add(std::make_unique<TaggedService>("global-shortcut", 1));
  registry.add(std::make_unique<TaggedService>("notification", 2));
  registry.add(std::make_unique<TaggedService>("deep-link", 3));
  EXPECT_EQ(names(registry),
            (std::vector<std::string>{"global-shortcut", "notification", "deep-link"}));

  registry.add(std::make_unique<TaggedService>("global-shortcut", 4));
  EXPECT_EQ(names(registry),
            (std::vector<std::string>{"notification", "deep-link", "global-shortcut"}));
  // The cast gives nullptr both for a name that is not found and for a service of another type.
  auto* later = dynamic_cast<TaggedService*>(registry.find("global-shortcut"));
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(later->tag, 4);
  EXPECT_EQ(registry.find("core"), nullptr);
}

TEST(ServiceRegistryDeathTest, ReservedNamesAreFatal) {
  for (const char* name : {"core", "bridge"}) {
    // Building the service is enough to end the process, with no registry involved. The pattern is
    // searched for in what the process wrote to stderr.
    EXPECT_DEATH(TaggedService(name, 0), std::string("valid plugin.*") + name) << name;
  }
  EXPECT_FALSE(is_reserved_service_name("Core"));
  EXPECT_FALSE(is_reserved_service_name("bridge2"));
}

}  // namespace
}  // namespace kelvora::bridge
