// Staged parameter edits, which the router must not drop unasked.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'

export const useParametersStore = defineStore('parameters', () => {
  const modifiedParams = ref({}) // name -> value before the edit
  const modifiedCount = computed(() => Object.keys(modifiedParams.value).length)
  return { modifiedParams, modifiedCount }
})
