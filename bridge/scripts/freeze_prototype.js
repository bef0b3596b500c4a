// Stops later scripts from adding members to every object through the prototype.
Object.freeze(Object.prototype);
