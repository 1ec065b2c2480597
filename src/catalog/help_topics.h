// The help topics shipped in the help table `helpkv`: "CH07" for the staff
// list, "CH08" for the service, supplier, skin-type, payment, delivery,
// time-slot, handling, improvement, source and grade lists, and "CH13" for
// the ticket form.  The texts are this system's own (UTF-8 here, stored as Big5).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "engine/status.h"

namespace kv::catalog {

struct HelpTopic {
  std::string_view topic;    // `topic`
  std::string_view title;    // `title`, the help window's caption
  std::string_view details;  // `details`, the help text
};

std::span<const HelpTopic> listHelpTopics();

// Adds to the help table `helpkvPath` (its .DBF; made by the installation)
// every topic above that it does not hold yet; topics already there, ours
// or edited by the installation, are left as they are.  Meant for start-up
// or installation, while no one else writes the help table.
kv::Status addHelpTopics(const std::string& helpkvPath);

}  // namespace kv::catalog
