#include "core/uuid.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace qo {

std::string new_uuid_v4() {
  return boost::uuids::to_string(boost::uuids::random_generator()());
}

}  // namespace qo
