// No resources yet.
