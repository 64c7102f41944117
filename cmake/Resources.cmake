# Resource build helpers (filled in with the resource build).
