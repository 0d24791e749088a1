// Where a PE image keeps its resources, and their tree read from there:
// the section that the resource directory's address lies in, read only as
// far as the file holds it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "format/pe_image.h"
#include "redtool/resources/resource_tree.h"

struct ImageResources {
  PeHeaders headers{};
  std::vector<PeSection> sections;  // in the order of the section table
  PeDirectory directory{};          // the resource directory's entry
  bool present = false;             // the image has a resource directory
  size_t sectionIndex = 0;          // of the section that holds it, when present
  ResourceTreeRead tree;            // its resources, and what is wrong with the tree
  // Why the image or its resource directory could not be found; the tree is
  // then empty.
  std::string fault;
};

// image: the file's first size bytes (a loader, or the loader image in front
// of an installer's library).
ImageResources ReadImageResources(const uint8_t* image, size_t size);

// The resources of one type, in the tree's order.
std::vector<const Resource*> FindResources(const std::vector<Resource>& resources,
                                           const ResourceKey& type);
